-- Profile pictures: bucket `avatars`, one object per user at <user id>/avatar.<png|jpg|webp>.
-- The bucket is public (pictures are served by URL); a signed-in user may write only its
-- own picture.

insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
values ('avatars', 'avatars', true, 2097152, array['image/png', 'image/jpeg', 'image/webp'])
on conflict (id) do update
  set public = excluded.public,
      file_size_limit = excluded.file_size_limit,
      allowed_mime_types = excluded.allowed_mime_types;

create policy avatars_read on storage.objects for select to authenticated
  using (bucket_id = 'avatars');

create policy avatars_insert_own on storage.objects for insert to authenticated
  with check (bucket_id = 'avatars'
              and storage.foldername(name) = array[(select auth.uid())::text]
              and storage.filename(name) in ('avatar.png', 'avatar.jpg', 'avatar.webp'));

create policy avatars_update_own on storage.objects for update to authenticated
  using (bucket_id = 'avatars' and storage.foldername(name) = array[(select auth.uid())::text])
  with check (bucket_id = 'avatars'
              and storage.foldername(name) = array[(select auth.uid())::text]
              and storage.filename(name) in ('avatar.png', 'avatar.jpg', 'avatar.webp'));

create policy avatars_delete_own on storage.objects for delete to authenticated
  using (bucket_id = 'avatars' and storage.foldername(name) = array[(select auth.uid())::text]);
